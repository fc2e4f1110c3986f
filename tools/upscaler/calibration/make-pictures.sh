#!/usr/bin/env bash
# Makes the calibration pictures with ffmpeg: scenes of our own making that look like frames of
# home video (skin tones, skies, foliage, wood, fabric, captions, night and bright scenes, fine
# detail, VHS-like colour bleed and fully saturated colours). Each is drawn at four times its size
# and averaged down, as a camera softens detail, then lightly noised. The committed files are what calibration used; this
# script records how they were made. None of them may be used by the quality tests.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p pictures
font=/usr/share/fonts/opentype/inter/Inter-SemiBold.otf  # Debian package fonts-inter
big=1280x960

# make NAME GRAPH: GRAPH draws a $big frame into [out]; it is averaged down to 320x240 and noised.
make() {
  ffmpeg -loglevel error -y -filter_complex "$2;[out]format=rgb24,scale=320:240:flags=area,noise=alls=3:allf=t:all_seed=7[final]" \
    -map "[final]" -frames:v 1 "pictures/$1.png"
}

make sky "color=c=black:size=$big,format=rgb24,geq=\
r='70+120*pow(Y/H,1.4)+60*exp(-(pow(X-900,2)+pow(Y-250,2))/30000)':\
g='120+100*pow(Y/H,1.2)+50*exp(-(pow(X-900,2)+pow(Y-250,2))/30000)':\
b='210+35*Y/H'[out]"

make skin "color=c=black:size=$big,format=rgb24,geq=\
r='clip(50+185*exp(-(pow((X-640)/330,2)+pow((Y-560)/420,2)))*(0.8+0.2*X/W)-40*exp(-(pow((X-640)/420,2)+pow((Y-90)/170,2))),0,255)':\
g='clip(38+125*exp(-(pow((X-640)/330,2)+pow((Y-560)/420,2)))*(0.8+0.2*X/W)-30*exp(-(pow((X-640)/420,2)+pow((Y-90)/170,2))),0,255)':\
b='clip(34+100*exp(-(pow((X-640)/330,2)+pow((Y-560)/420,2)))*(0.8+0.2*X/W)-30*exp(-(pow((X-640)/420,2)+pow((Y-90)/170,2))),0,255)',\
noise=alls=10:allf=u:all_seed=5,gblur=sigma=1.5[out]"

make caption "color=c=0x8a7a64:size=$big,noise=alls=40:allf=u:all_seed=11,gblur=sigma=6,eq=contrast=1.4,\
drawtext=fontfile=$font:text='Summer 1989 - the garden':fontsize=84:fontcolor=white:borderw=6:bordercolor=black:x=60:y=640,\
drawtext=fontfile=$font:text='AUG 21 1989  3\:42 PM':fontsize=72:fontcolor=0xffe070:x=440:y=820[out]"

make foliage "color=c=0x808080:size=$big,format=rgb24,noise=alls=100:allf=u:all_seed=3,gblur=sigma=4,eq=contrast=4,\
colorchannelmixer=rr=0.45:gg=0.8:bb=0.25:gb=0.1[out]"

make wood "color=c=black:size=$big,format=rgb24,geq=\
r='120+50*sin((X+25*sin(Y/60))/9)+15*sin(Y/7)':\
g='80+35*sin((X+25*sin(Y/60))/9)+10*sin(Y/7)':\
b='45+20*sin((X+25*sin(Y/60))/9)'[out]"

make fabric "color=c=black:size=$big,format=rgb24,geq=\
r='(100+60*gt(mod(X+Y/3,24),12))*(0.7+0.3*sin(X/150+Y/90))':\
g='(40+30*gt(mod(Y+X/4,20),10))*(0.7+0.3*sin(X/150+Y/90))':\
b='(90+70*gt(mod(X+Y/3,24),12)*gt(mod(Y+X/4,20),10))*(0.7+0.3*sin(X/150+Y/90))'[out]"

make fractal "mandelbrot=size=$big:start_scale=0.012:end_scale=0.012:start_x=-0.1011:start_y=0.9563:inner=period,\
format=rgb24,gblur=sigma=1.5[out]"

make cells "cellauto=size=320x240:rule=30:random_fill_ratio=0.5:random_seed=5,scale=$big:flags=neighbor,\
format=rgb24,gblur=sigma=8,colorchannelmixer=rr=0.8:gg=0.55:bb=0.35,eq=brightness=0.1[out]"

make balloons "color=c=black:size=$big,format=rgb24,geq=\
r='clip(200-40*Y/H+55*exp(-(pow(X-300,2)+pow(Y-350,2))/12000)-150*exp(-(pow(X-700,2)+pow(Y-420,2))/15000)+20*exp(-(pow(X-1000,2)+pow(Y-300,2))/10000),0,255)':\
g='clip(190-40*Y/H-140*exp(-(pow(X-300,2)+pow(Y-350,2))/12000)+30*exp(-(pow(X-700,2)+pow(Y-420,2))/15000)+40*exp(-(pow(X-1000,2)+pow(Y-300,2))/10000),0,255)':\
b='clip(170-50*Y/H-130*exp(-(pow(X-300,2)+pow(Y-350,2))/12000)-120*exp(-(pow(X-700,2)+pow(Y-420,2))/15000)+80*exp(-(pow(X-1000,2)+pow(Y-300,2))/10000),0,255)'[out]"

make night "color=c=black:size=$big,format=rgb24,geq=\
r='clip(12+18*Y/H+220*exp(-(pow(X-300,2)+pow(Y-420,2))/900)+160*exp(-(pow(X-980,2)+pow(Y-300,2))/2500),0,255)':\
g='clip(14+15*Y/H+200*exp(-(pow(X-300,2)+pow(Y-420,2))/900)+120*exp(-(pow(X-980,2)+pow(Y-300,2))/2500),0,255)':\
b='clip(30+25*Y/H+120*exp(-(pow(X-300,2)+pow(Y-420,2))/900)+60*exp(-(pow(X-980,2)+pow(Y-300,2))/2500),0,255)',\
noise=alls=30:allf=t:all_seed=13[out]"

make beach "color=c=black:size=$big,format=rgb24,geq=\
r='clip(if(lt(Y,420),150+100*Y/420,250+20*sin(X/40)*sin(Y/30)),0,255)':\
g='clip(if(lt(Y,420),200+50*Y/420,235+20*sin(X/40)*sin(Y/30)),0,255)':\
b='clip(if(lt(Y,420),255,190+25*sin(X/40)*sin(Y/30)),0,255)'[out]"

make tape "gradients=size=$big:c0=0x3050a0:c1=0xd08040:c2=0x40a060:n=3:seed=17,format=rgb24,\
chromashift=cbh=12:crh=-8,noise=alls=18:allf=t:all_seed=19,gblur=sigma=2[out]"

# Every hue at full saturation, in bristle-like stripes: the strongest colours a frame can hold
# (cartoons, paint, neon), which drive some channels far beyond what the softer scenes reach and
# would otherwise clip.
make paint "color=c=black:size=$big,format=rgb24,geq=\
r='255*clip(abs(mod(X/90+1.5*sin(Y/70)+Y/170,6)-3)-1,0,1)*(0.8+0.2*sin(X/3+Y/13))':\
g='255*clip(2-abs(mod(X/90+1.5*sin(Y/70)+Y/170,6)-2),0,1)*(0.8+0.2*sin(X/3+Y/13))':\
b='255*clip(2-abs(mod(X/90+1.5*sin(Y/70)+Y/170,6)-4),0,1)*(0.8+0.2*sin(X/3+Y/13))',gblur=sigma=1.5[out]"

ls pictures
