import value from './value.js';
import f from './function.js';
import K, { named } from './class.js';
print(value, f(), new K().kind, named);
