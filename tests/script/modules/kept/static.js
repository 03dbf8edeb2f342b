import * as ns from './lib.js';
import * as again from './lib.js';
export { ns };
export var same = ns === again;
