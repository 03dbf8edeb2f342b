print('shared runs');
export const n = 5;
