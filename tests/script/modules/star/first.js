export const v = 'first';
export const own = 'first';
export default 'first default';
