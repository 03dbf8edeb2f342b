import * as ns from './lib.js';
import { bump } from './lib.js';
print(ns.x, ns.default, typeof ns.nope);
bump();
print(ns.x, Object.isExtensible(ns));
