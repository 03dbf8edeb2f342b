export { x } from './c.js';
