import { count, increment } from './counter.js';
print(count);
increment();
increment();
print(count);
try { count = 5; } catch (e) { print(e.name, e.message); }
(function () { try { count++; } catch (e) { print(e.name); } })();
print(count);
