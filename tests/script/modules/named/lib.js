export const a = 1;
let b = 'two';
export { b };
