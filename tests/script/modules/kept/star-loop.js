export { foo } from './star-hub.js';
