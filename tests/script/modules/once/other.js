import { n } from './shared.js';
export const again = n;
