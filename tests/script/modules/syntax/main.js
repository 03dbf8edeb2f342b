import { x } from './bad.js';
print('not reached');
