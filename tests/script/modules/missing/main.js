import { nope } from './lib.js';
print('not reached');
