import { fromA } from './a.js';
export let b = 'B';
print('b');
export function later() { return fromA; }
