<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>RobotDevice</name>
    <message>
        <source>USB-serial</source>
        <translation>USB 串口</translation>
    </message>
    <message>
        <source> (serial number %1)</source>
        <translation>（序列号 %1）</translation>
    </message>
    <message>
        <source> and </source>
        <translation>、</translation>
    </message>
    <message>
        <source>serial</source>
        <translation>USB 串口</translation>
    </message>
    <message>
        <source>hid</source>
        <translation>HID 设备</translation>
    </message>
    <message>
        <source>%1 %2 %3</source>
        <comment>a robot in a list: kind, USB id, node</comment>
        <translation>%1 %2 %3（无序列号）</translation>
    </message>
    <message>
        <source>%1 %2 %3 %4</source>
        <comment>a robot in a list: kind, USB id, node, serial number</comment>
        <translation>%1 %2 %3（序列号 %4）</translation>
    </message>
    <message>
        <source>, </source>
        <comment>between robots in a list</comment>
        <translation>、</translation>
    </message>
</context>
<context>
    <name>RobotLink</name>
    <message>
        <source>another send is running; wait for it to end or stop it first</source>
        <translation>已有发送任务正在进行，请等它结束或先停止</translation>
    </message>
    <message>
        <source>the robot is not connected</source>
        <translation>机器人未连接，无法发送</translation>
    </message>
    <message>
        <source>there is nothing to send</source>
        <translation>没有可发送的字节</translation>
    </message>
    <message>
        <source>too large for one transfer (at most %1 bytes in a file, %2 in a data frame)</source>
        <translation>太大，一次传输最多发送 %1 字节的文件或 %2 字节的数据帧</translation>
    </message>
    <message>
        <source>the file name is too long to announce (at most %1 bytes)</source>
        <translation>文件名太长，无法先发送文件头（最多 %1 字节）</translation>
    </message>
    <message>
        <source>the command id must be 0 to 255</source>
        <translation>命令号必须在 0 到 255 之间</translation>
    </message>
    <message>
        <source>the line to the robot is stalled (%1): the robot takes no bytes; check that it is switched on and running, then send again</source>
        <translation>通往机器人的线路停滞（%1），机器人不接收数据；请确认机器人已开机并在运行，然后再发送</translation>
    </message>
    <message>
        <source>the send ended before its last frame</source>
        <translation>发送在最后一帧之前结束</translation>
    </message>
    <message>
        <source>the robot was disconnected (%1)</source>
        <translation>机器人已断开（%1）</translation>
    </message>
    <message>
        <source>the robot was disconnected</source>
        <translation>机器人已断开</translation>
    </message>
</context>
<context>
    <name>RobotLinkStatus</name>
    <message>
        <source>no robot found (looked for %1); plug the robot in</source>
        <translation>未找到机器人（查找 %1）；请插上机器人</translation>
    </message>
    <message>
        <source>%1 is present but its device node is missing (%2); unplug and replug the robot</source>
        <translation>%1 已插入，但没有设备节点（%2）；请拔下机器人再插上</translation>
    </message>
    <message>
        <source>%1 cannot be opened: %2; install the udev rule (see the README, &quot;Using a real robot on Linux&quot;) and replug the robot</source>
        <translation>%1 无法打开：%2；请安装 udev 规则（见 README 的“Using a real robot on Linux”一节）后重新插上机器人</translation>
    </message>
    <message>
        <source>%1 is busy: another program holds it; close that program and try again</source>
        <translation>%1 被其他程序占用；请关闭该程序后再连接</translation>
    </message>
    <message>
        <source>%1 is busy: another program holds it (%2); close that program and try again</source>
        <translation>%1 被其他程序占用（%2）；请关闭该程序后再连接</translation>
    </message>
    <message>
        <source>robot &quot;%1&quot; is not present, nor is any other (looked for %2); plug it in</source>
        <translation>机器人“%1”不在，也没有别的机器人（查找的是 %2）；请插上它</translation>
    </message>
    <message>
        <source>robot &quot;%1&quot; is not present; present: %2; plug it in or choose one of those</source>
        <translation>机器人“%1”不在；在的有：%2；请插上它或从中选择一个</translation>
    </message>
    <message>
        <source>robot &quot;%1&quot; is ambiguous: it names %2; choose one of them by its node&apos;s path (%3)</source>
        <translation>机器人“%1”不明确：它指的是 %2；请用设备节点的路径（%3）选择其中一个</translation>
    </message>
    <message>
        <source>%1 disconnected by you</source>
        <translation>%1 已由你断开</translation>
    </message>
    <message>
        <source>%1 is present and opens; connect again</source>
        <translation>%1 在，也能打开；请再连接一次</translation>
    </message>
    <message>
        <source>%1 could not be opened a moment ago but opens now; connect again</source>
        <translation>%1 刚才无法打开，现在可以打开了；请再连接一次</translation>
    </message>
    <message>
        <source>%1 cannot be opened: %2</source>
        <translation>%1 无法打开：%2</translation>
    </message>
</context>
<context>
    <name>RobotModel</name>
    <message>
        <source>HID robot</source>
        <translation>HID 机器人</translation>
    </message>
    <message>
        <source>USB-serial robot (FT232R adapter)</source>
        <translation>USB 串口机器人（FT232R 转接器）</translation>
    </message>
</context>
<context>
    <name>RobotSendFile</name>
    <message>
        <source>cannot read the file: no file chosen</source>
        <translation>无法读取文件：未选择文件</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取文件 %1：%2</translation>
    </message>
    <message>
        <source>cannot read %1: no such file</source>
        <translation>无法读取文件 %1：文件不存在</translation>
    </message>
    <message>
        <source>cannot send %1: it is a folder, not a file</source>
        <translation>无法发送 %1：这是文件夹，不是文件</translation>
    </message>
    <message>
        <source>cannot send %1: it is not a regular file (a device, FIFO or socket)</source>
        <translation>只能发送普通文件：%1 是设备、管道或套接字</translation>
    </message>
    <message>
        <source>%1 is too large for one transfer: %2 bytes, at most %3</source>
        <translation>%1 太大（%2 字节），一次最多发送 %3 字节</translation>
    </message>
</context>
</TS>
