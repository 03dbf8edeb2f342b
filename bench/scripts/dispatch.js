// Method dispatch through class hierarchies built with prototypes.
function Shape(x, y) { this.x = x; this.y = y; }
Shape.prototype.area = function () { return 0; };
Shape.prototype.move = function (dx, dy) { this.x += dx; this.y += dy; return this; };
Shape.prototype.weight = function () { return this.area() + this.x + this.y; };
function inherit(Child, Parent) {
  Child.prototype = Object.create(Parent.prototype);
  Child.prototype.constructor = Child;
}
function Rect(x, y, w, h) { Shape.call(this, x, y); this.w = w; this.h = h; }
inherit(Rect, Shape);
Rect.prototype.area = function () { return this.w * this.h; };
function Square(x, y, s) { Rect.call(this, x, y, s, s); }
inherit(Square, Rect);
Square.prototype.weight = function () { return Rect.prototype.weight.call(this) * 2; };
function Circle(x, y, r) { Shape.call(this, x, y); this.r = r; }
inherit(Circle, Shape);
Circle.prototype.area = function () { return 3 * this.r * this.r; };
function Ring(x, y, r, t) { Circle.call(this, x, y, r); this.t = t; }
inherit(Ring, Circle);
Ring.prototype.area = function () { return Circle.prototype.area.call(this) - this.t; };
var shapes = [];
for (var i = 0; i < 1000; i++) {
  switch (i % 5) {
    case 0: shapes.push(new Shape(i, 1)); break;
    case 1: shapes.push(new Rect(i, 2, i % 7, 3)); break;
    case 2: shapes.push(new Square(i, 3, i % 5)); break;
    case 3: shapes.push(new Circle(i, 4, i % 3)); break;
    default: shapes.push(new Ring(i, 5, i % 4, 1));
  }
}
var total = 0;
for (var round = 0; round < 300; round++)
  for (i = 0; i < shapes.length; i++) {
    var s = shapes[i].move(1, -1);
    total = (total + s.weight() + (s instanceof Circle ? 1 : 0)) % 1000000007;
  }
print("dispatch " + total);
