import * as self from './tdz.js';
export var seen = self.later;
export let later = 2;
