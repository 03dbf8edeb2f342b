export { x } from './cycle-a.js';
