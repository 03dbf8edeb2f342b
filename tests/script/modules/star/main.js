import * as ns from './hub.js';
import { v, own, w } from './hub.js';
print(v, own, w, typeof ns.default);
