import './z.js';
print('y');
