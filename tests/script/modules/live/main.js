import { count, increment } from './counter.js';
print(count);
increment();
increment();
print(count);
