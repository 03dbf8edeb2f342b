import './bad.js';
print('not reached');
