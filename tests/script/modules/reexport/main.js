import { y, z, bump, default as d } from './middle.js';
print(y, z, d);
bump();
print(y, z);
