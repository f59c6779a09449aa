<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<!-- The option bytes editor's item texts in English. After changing the items in
     optionbytes/option_bytes.cpp: lupdate -no-obsolete -locations none -source-language zh_CN
     -target-language en optionbytes/option_bytes.cpp -ts translations/option_texts_en.ts -->
<context>
    <name>OptionByteItems</name>
    <message>
        <source>0 从SRAM启动(BOOT0=1)</source>
        <translation>0 Boot from SRAM (BOOT0=1)</translation>
    </message>
    <message>
        <source>1 从System memory启动(BOOT0=1)</source>
        <translation>1 Boot from system memory (BOOT0=1)</translation>
    </message>
    <message>
        <source>0 GPIO功能</source>
        <translation>0 GPIO function</translation>
    </message>
    <message>
        <source>1 仅复位输入</source>
        <translation>1 Reset input only</translation>
    </message>
    <message>
        <source>0 硬件watchdog</source>
        <translation>0 Hardware watchdog</translation>
    </message>
    <message>
        <source>1 软件watchdog</source>
        <translation>1 Software watchdog</translation>
    </message>
    <message>
        <source>0 硬件IWDG</source>
        <translation>0 Hardware IWDG</translation>
    </message>
    <message>
        <source>1 软件IWDG</source>
        <translation>1 Software IWDG</translation>
    </message>
    <message>
        <source>000 上升阈值1.8V,下降阈值1.7V</source>
        <translation>000 Rising 1.8 V, falling 1.7 V</translation>
    </message>
    <message>
        <source>001 上升阈值2.0V,下降阈值1.9V</source>
        <translation>001 Rising 2.0 V, falling 1.9 V</translation>
    </message>
    <message>
        <source>010 上升阈值2.2V,下降阈值2.1V</source>
        <translation>010 Rising 2.2 V, falling 2.1 V</translation>
    </message>
    <message>
        <source>011 上升阈值2.4V,下降阈值2.3V</source>
        <translation>011 Rising 2.4 V, falling 2.3 V</translation>
    </message>
    <message>
        <source>100 上升阈值2.6V,下降阈值2.5V</source>
        <translation>100 Rising 2.6 V, falling 2.5 V</translation>
    </message>
    <message>
        <source>101 上升阈值2.8V,下降阈值2.7V</source>
        <translation>101 Rising 2.8 V, falling 2.7 V</translation>
    </message>
    <message>
        <source>110 上升阈值3.0V,下降阈值2.9V</source>
        <translation>110 Rising 3.0 V, falling 2.9 V</translation>
    </message>
    <message>
        <source>111 上升阈值3.2V,下降阈值3.1V</source>
        <translation>111 Rising 3.2 V, falling 3.1 V</translation>
    </message>
    <message>
        <source>0 BOR不使能</source>
        <translation>0 BOR disabled</translation>
    </message>
    <message>
        <source>1 BOR 使能</source>
        <translation>1 BOR enabled</translation>
    </message>
    <message>
        <source>level 0,读保护无效</source>
        <translation>level 0, read protection off</translation>
    </message>
    <message>
        <source>level 1,读保护有效</source>
        <translation>level 1, read protection on</translation>
    </message>
</context>
</TS>
