// Deep recursion and calls: Fibonacci, Takeuchi and Ackermann.
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
function tak(x, y, z) { return y >= x ? z : tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)); }
function ack(m, n) { return m === 0 ? n + 1 : n === 0 ? ack(m - 1, 1) : ack(m - 1, ack(m, n - 1)); }
function depth(n) { return n === 0 ? 0 : 1 + depth(n - 1); }
var sum = fib(25) + tak(18, 12, 6) + ack(2, 300);
for (var i = 0; i < 200; i++) sum += depth(1000);
print("recursion " + sum);
