export * from './star-loop.js';
export * from './star-leaf.js';
