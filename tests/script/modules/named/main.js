import { a, b as c, default as d } from './lib.js';
print(a, c, d);
