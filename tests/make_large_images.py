#!/usr/bin/python3
# Writes into DIR 1024x1024 photograph-like images, each of 1 to 4 MB: one
# of every format stb_image decodes, and every JPEG mode (baseline and
# progressive, 1, 3 and 4 components, 4:4:4, and one whose frame header
# comes after 1.2 MB of extended-XMP segments). Pillow writes most; those
# it doesn't (Radiance HDR, Photoshop, Softimage PIC) are simple enough to
# write here. The tests hold the decoder's memory to its budget on them
# (codec_test), and make reads of each fail past its first MiB (run_test).
#
#     /usr/bin/python3 tests/make_large_images.py DIR [NAME...]
#
# With NAMEs, only those images are written.
import struct
import io
import sys

from PIL import Image

out = sys.argv[1]
side = 1024

grey = Image.radial_gradient('L').resize((side, side))
noise = Image.effect_noise((side, side), 40)
grey = Image.blend(grey, noise, 0.3)
rgb = Image.merge('RGB', [grey, grey.rotate(90), grey.transpose(Image.FLIP_LEFT_RIGHT)])
cmyk = Image.merge('CMYK', [grey, grey.rotate(90), grey.transpose(Image.FLIP_LEFT_RIGHT),
                            grey.rotate(180)])


wanted = set(sys.argv[2:])


def write(name, data):
    if not wanted or name in wanted:
        with open(f'{out}/{name}', 'wb') as f:
            f.write(data)


def save(image, name, **options):
    """The image as Pillow writes it, in the format its name says."""
    if not wanted or name in wanted:
        image.save(f'{out}/{name}', **options)


save(cmyk, 'jpeg_progressive_cmyk.jpg', quality=90, progressive=True)
save(cmyk, 'jpeg_baseline_cmyk.jpg', quality=90)
save(rgb, 'jpeg_progressive_444.jpg', quality=90, progressive=True, subsampling=0)
save(grey, 'jpeg_progressive_grey.jpg', quality=90, progressive=True)

# The frame header past the first MiB: APP1 segments of 64 KiB after SOI.
plain = io.BytesIO()
rgb.save(plain, 'JPEG', quality=90, subsampling=0)
jpeg = plain.getvalue()
payload = b'http://ns.adobe.com/xmp/extension/\0' + b'x' * 65000
segments = b''
while len(segments) < 1200000:
    segments += b'\xff\xe1' + struct.pack('>H', len(payload) + 2) + payload
write('jpeg_metadata_first.jpg', jpeg[:2] + segments + jpeg[2:])

save(rgb.convert('RGBA'), 'png_rgba.png')
save(grey.point(lambda v: v * 257, 'I').convert('I;16'), 'png_grey16.png')
save(rgb, 'bmp_rgb.bmp')
save(rgb.convert('RGBA'), 'tga_rle_rgba.tga', compression='tga_rle')
# Noise, which LZW can't shrink: over 1 MiB.
save(Image.merge('RGB', [Image.effect_noise((side, side), 64) for _ in range(3)]).convert('P'), 'gif_palette.gif')
save(grey.point(lambda v: v * 257, 'I'), 'pgm_16.pgm')

# Radiance HDR, scanlines stored flat (no run-length coding).
write('hdr_flat.hdr', b'#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n' % (side, side) +
      b''.join(bytes((r, g, b, 128)) for r, g, b in rgb.getdata()))

# Photoshop, RGB, 8 bits, no compression: the header, three empty
# sections, and the channels one plane after another.
write('psd_rgb.psd', b'8BPS' + struct.pack('>H6xHIIHH', 1, 3, side, side, 8, 3) +
      struct.pack('>IIIH', 0, 0, 0, 0) + b''.join(band.tobytes() for band in rgb.split()))

# Softimage PIC, RGB, one uncompressed packet: the header, the packet's
# chaining, size, type and channels, then the pixels.
write('pic_rgb.pic', struct.pack('>If', 0x5380F634, 3.71) + bytes(80) + b'PICT' +
      struct.pack('>HHfHH', side, side, 1.0, 3, 0) + bytes((0, 8, 0, 0xE0)) + rgb.tobytes())
