# Makes the PNG reader's fixtures: ImageMagick writes every colour type and bit
# depth it can (plain and Adam7), raw.py the rest; ImageMagick decodes each file
# to the expected 8-bit RGBA (.rgba) the tests compare with.
import subprocess, struct, zlib, os
W,H=19,13
def run(*a): subprocess.run(list(a),check=True)
run("convert","-size",f"{W}x{H}","-seed","7","plasma:fractal","colour.png")
run("convert","colour.png","(","-size",f"{W}x{H}","gradient:white-black",")","-alpha","off","-compose","CopyOpacity","-composite","colour_alpha.png")
def ihdr(p):
    d=open(p,'rb').read(); assert d[:8]==b'\x89PNG\r\n\x1a\n'
    w,h,bd,ct,cm,fm,il=struct.unpack('>IIBBBBB',d[16:29])
    chunks=[];i=8
    while i<len(d):
        n=struct.unpack('>I',d[i:i+4])[0]; chunks.append(d[i+4:i+8].decode()); i+=12+n
    return bd,ct,il,chunks
fixtures=[]
def make(name,src,ct,bd,il,extra=()):
    out=name+".png"
    args=["convert",src,*extra,"-define",f"png:color-type={ct}","-define",f"png:bit-depth={bd}"]
    if il: args+=["-interlace","PNG"]
    else: args+=["-interlace","none"]
    run(*args,out)
    got=ihdr(out)
    ok = got[0]==bd and got[1]==ct and got[2]==il
    print(name,got,"OK" if ok else "MISMATCH")
    run("convert",out,"-depth","8","rgba:"+name+".rgba")
for il in (0,1):
    p="basi" if il else "basn"
    for bd in (1,2,4,8,16): make(f"{p}0g{bd:02d}","colour.png",0,bd,il,("-colorspace","gray"))
    for bd in (8,16): make(f"{p}2c{bd:02d}","colour.png",2,bd,il)
    for bd in (1,2,4,8): make(f"{p}3p{bd:02d}","colour.png",3,bd,il,("-colors",str(2**bd)))
    for bd in (8,16): make(f"{p}4a{bd:02d}","colour_alpha.png",4,bd,il,("-colorspace","gray"))
    for bd in (8,16): make(f"{p}6a{bd:02d}","colour_alpha.png",6,bd,il)
