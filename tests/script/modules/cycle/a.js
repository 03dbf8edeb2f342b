import { b } from './b.js';
print('a', b);
export const fromA = 'A';
export function readB() { return b; }
