import './x.js';
import './y.js';
print('main');
