import { fromA, readB } from './a.js';
print('main', fromA, readB());
