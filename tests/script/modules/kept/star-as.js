export * as ns from './lib.js';
