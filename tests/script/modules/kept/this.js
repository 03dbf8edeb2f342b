export var self = this;
