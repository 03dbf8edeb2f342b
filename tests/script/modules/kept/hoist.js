import f from './hoist.js';
export var got;
try {
  got = f();
} catch (e) {
  got = e;
}
export default function () {
  return 1;
}
