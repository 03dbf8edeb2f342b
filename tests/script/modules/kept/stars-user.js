import { x } from './stars.js';
export { x };
