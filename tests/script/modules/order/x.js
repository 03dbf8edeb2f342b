import './z.js';
print('x');
