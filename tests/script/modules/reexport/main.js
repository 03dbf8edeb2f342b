import { y, z, bump } from './middle.js';
print(y, z);
bump();
print(y, z);
