import { a, b as c } from './lib.js';
print(a, c);
