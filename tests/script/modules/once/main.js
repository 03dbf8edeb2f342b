import { n } from './shared.js';
import { again } from './other.js';
import * as me from './main.js';
export const self = 'self';
print(n, again, me.self);
