export const a = 1;
let b = 'two';
const three = 3;
export { b, three as default };
