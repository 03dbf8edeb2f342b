var value = require('./lib.js');
print(value, require.resolve('./lib.js').slice(-15));
