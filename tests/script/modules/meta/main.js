import './dir/mod.js';
