import { x } from './a.js';
print('not reached');
