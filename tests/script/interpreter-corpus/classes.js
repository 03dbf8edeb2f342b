class A { #x = 1; static #s = 2; #m() { return this.#x } get #g() { return 3 } t() { return this.#m() + this.#g + A.#s } }
class B extends A { constructor() { super(); this.y = super.t() } } new B().t();
let later; const fixed = 1; try { fixed = 2 } catch (e) {} var { d = function () {} } = {}; d.name;
