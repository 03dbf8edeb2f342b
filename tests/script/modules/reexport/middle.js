export { x as y, bump } from './inner.js';
export { x as z, default } from './inner.js';
