import { x } from './cycle-a.js';
