import { foo } from './star-hub.js';
