# Small PNG encoder for the fixtures ImageMagick will not write: palette files
# of 1, 2 and 4 bits and files with a transparency chunk; plain and Adam7,
# each row with a filter of its own (0 to 4 in turn).
import struct, zlib, subprocess
W,H=19,13
def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)
def pack(vals,bd):
    out=bytearray(); acc=0; n=0
    for v in vals:
        acc=(acc<<bd)|v; n+=bd
        while n>=8: n-=8; out.append((acc>>n)&255)
    if n: out.append((acc<<(8-n))&255)
    return bytes(out)
def paeth(a,b,c):
    p=a+b-c; pa,pb,pc=abs(p-a),abs(p-b),abs(p-c)
    return a if pa<=pb and pa<=pc else (b if pb<=pc else c)
def filt(rows,bpp):
    out=bytearray(); prev=bytes(len(rows[0])) if rows else b''
    for k,r in enumerate(rows):
        f=k%5; o=bytearray()
        for i,x in enumerate(r):
            a=r[i-bpp] if i>=bpp else 0; b=prev[i]; c=prev[i-bpp] if i>=bpp else 0
            o.append((x-[0,a,b,(a+b)//2,paeth(a,b,c)][f])&255)
        out.append(f); out+=o; prev=r
    return bytes(out)
ADAM=[(0,0,8,8),(4,0,8,8),(0,4,4,8),(2,0,4,4),(0,2,2,4),(1,0,2,2),(0,1,1,2)]
def write(name,ct,bd,pix,interlace,plte=None,trns=None):
    ch={0:1,2:3,3:1,4:2,6:4}[ct]; bpp=max(1,ch*bd//8)
    def rowbytes(vals): return pack(vals,bd) if bd<8 else b''.join(v.to_bytes(bd//8,'big') for v in vals)
    data=b''
    passes=ADAM if interlace else [(0,0,1,1)]
    for x0,y0,dx,dy in passes:
        xs=range(x0,W,dx); ys=range(y0,H,dy)
        if not len(xs) or not len(ys): continue
        rows=[rowbytes([c for x in xs for c in pix(x,y)]) for y in ys]
        data+=filt(rows,bpp)
    png=b'\x89PNG\r\n\x1a\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',W,H,bd,ct,0,0,interlace))
    if plte: png+=chunk(b'PLTE',b''.join(bytes(c) for c in plte))
    if trns is not None: png+=chunk(b'tRNS',trns)
    png+=chunk(b'IDAT',zlib.compress(data,9))+chunk(b'IEND',b'')
    open(name+'.png','wb').write(png)
    subprocess.run(['convert',name+'.png','-depth','8','rgba:'+name+'.rgba'],check=True)
for il in (0,1):
    p='basi' if il else 'basn'
    for bd in (1,2,4):
        n=1<<bd
        plte=[((i*97)%256,(i*51+30)%256,(255-i*17)%256) for i in range(n)]
        write(f'{p}3p{bd:02d}',3,bd,lambda x,y,n=n:[(x*3+y*5)%n],il,plte)
    # transparency chunks
    write(f'{"tbi" if il else "tbb"}n0g04',0,4,lambda x,y:[(x+y)%16],il,trns=struct.pack('>H',5))
    write(f'{"tbi" if il else "tbb"}n0g08',0,8,lambda x,y:[(x*13+y*7)%256],il,trns=struct.pack('>H',20))
    write(f'{"tbi" if il else "tbb"}n2c08',2,8,lambda x,y:[x*10,y*10,(x+y)%3*100],il,trns=struct.pack('>HHH',0,0,0))
    plte=[(i,255-i,i//2) for i in range(256)]
    write(f'{"tbi" if il else "tbb"}n3p08',3,8,lambda x,y:[(x+y*W)%256],il,plte,trns=bytes((i*3)%256 for i in range(40)))
    write(f'{"tbi" if il else "tbb"}n0g16',0,16,lambda x,y:[(x*3000+y*1000)%65536],il,trns=struct.pack('>H',3000))
