function f(n) { return n ? f(n - 1) + 1 : 0 } f(100);
function g() { return g() } try { g() } catch (e) {}
