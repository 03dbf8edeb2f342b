export const v = 'second';
export const w = 'second';
export default 'second default';
