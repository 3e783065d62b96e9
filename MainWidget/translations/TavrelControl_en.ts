<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>AboutBox</name>
    <message>
        <source>Norv 集控中心 %1</source>
        <translation>Norv Control Centre %1</translation>
    </message>
    <message>
        <source>控制通过 USB 连接的机器人。</source>
        <translation>Controls a robot attached by USB.</translation>
    </message>
    <message>
        <source>查找的机器人：%1</source>
        <translation>Robots it looks for: %1</translation>
    </message>
    <message>
        <source>连接日志文件：%1（较早的记录在 %2）</source>
        <translation>Link log files: %1 (older lines in %2)</translation>
    </message>
    <message>
        <source>关于集控中心</source>
        <translation>About the Control Centre</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Norv  集控中心</source>
        <translation>Norv  Control Centre</translation>
    </message>
    <message>
        <source>我的演出</source>
        <translation>My Shows</translation>
    </message>
    <message>
        <source>我的下载</source>
        <translation>My Downloads</translation>
    </message>
    <message>
        <source>我的定制</source>
        <translation>My Designs</translation>
    </message>
</context>
<context>
    <name>NorvActionLibWidget</name>
    <message>
        <source>动作库</source>
        <translation>Action library</translation>
    </message>
    <message>
        <source>更改目录…</source>
        <translation>Change folder…</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>MD5</source>
        <translation>MD5</translation>
    </message>
    <message>
        <source>添加…</source>
        <translation>Add…</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>发送到机器人</source>
        <translation>Send to robot</translation>
    </message>
    <message>
        <source>删除动作</source>
        <translation>Remove action</translation>
    </message>
    <message>
        <source>目录：%1</source>
        <translation>Folder: %1</translation>
    </message>
    <message>
        <source>无法读取</source>
        <translation>Unreadable</translation>
    </message>
    <message>
        <source>正在计算…</source>
        <translation>Calculating…</translation>
    </message>
    <message>
        <source>选择动作库目录</source>
        <translation>Choose the action library folder</translation>
    </message>
    <message>
        <source>添加动作文件</source>
        <translation>Add action files</translation>
    </message>
    <message>
        <source>未选择动作</source>
        <translation>No action selected</translation>
    </message>
    <message>
        <source>MD5：%1</source>
        <translation>MD5: %1</translation>
    </message>
    <message>
        <source>日期时间</source>
        <translation>Date and time</translation>
    </message>
    <message>
        <source>从磁盘删除所选文件</source>
        <translation>Delete the selected file from the disk</translation>
    </message>
    <message>
        <source>从磁盘删除文件“%1”？删除后无法恢复。</source>
        <translation>Delete the file “%1” from the disk? It cannot be restored.</translation>
    </message>
    <message>
        <source>发送到机器人时使用命令号 %1（在演出控制中设置）</source>
        <translation>Sends to the robot under command number %1 (set in Show control)</translation>
    </message>
    <message>
        <source>选择动作库所在的目录；下次启动时记住</source>
        <translation>Choose the folder of the action library; remembered for the next start</translation>
    </message>
    <message>
        <source>把磁盘上的动作文件复制到动作库目录</source>
        <translation>Copy action files from the disk into the library folder</translation>
    </message>
    <message>
        <source>重新读取动作库目录中的文件</source>
        <translation>Read the files of the library folder again</translation>
    </message>
    <message>
        <source>把所选动作文件发送给机器人，用演出控制里的命令号</source>
        <translation>Send the selected action file to the robot, under the command number set in Show control</translation>
    </message>
    <message>
        <source>动作文件列表</source>
        <translation>Action files</translation>
    </message>
</context>
<context>
    <name>NorvActionLibrary</name>
    <message>
        <source>未选择文件夹</source>
        <translation>No folder chosen</translation>
    </message>
    <message>
        <source>无法创建文件夹：%1</source>
        <translation>Cannot create the folder: %1</translation>
    </message>
    <message>
        <source>不是文件：%1</source>
        <translation>Not a file: %1</translation>
    </message>
    <message>
        <source>动作库中已有同名文件：%1</source>
        <translation>The action library already has a file of that name: %1</translation>
    </message>
    <message>
        <source>无法复制文件：%1</source>
        <translation>Cannot copy the file: %1</translation>
    </message>
    <message>
        <source>无效的文件名：%1</source>
        <translation>Not a valid file name: %1</translation>
    </message>
    <message>
        <source>无法删除 %1：%2</source>
        <translation>Cannot remove %1: %2</translation>
    </message>
</context>
<context>
    <name>NorvCommandConsole</name>
    <message>
        <source>命令</source>
        <translation>Command</translation>
    </message>
    <message>
        <source>参数</source>
        <translation>Arguments</translation>
    </message>
    <message>
        <source>发送命令</source>
        <translation>Send command</translation>
    </message>
    <message>
        <source>字节</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>字 %1</source>
        <translation>word %1</translation>
    </message>
    <message>
        <source>字节 %1</source>
        <translation>byte %1</translation>
    </message>
    <message>
        <source>无参数</source>
        <translation>no arguments</translation>
    </message>
    <message>
        <source>字：0x0 到 0xFFFF</source>
        <translation>Word: 0x0 to 0xFFFF</translation>
    </message>
    <message>
        <source>字节：0x0 到 0xFF</source>
        <translation>Byte: 0x0 to 0xFF</translation>
    </message>
    <message>
        <source>%1 需要一个值，填上后才能发送</source>
        <translation>%1 needs a value: fill it in to send</translation>
    </message>
    <message>
        <source>%1 最大 %2，输入 %3 不接受；改正后才能发送</source>
        <translation>%1 is at most %2; %3 is not accepted: correct it to send</translation>
    </message>
    <message>
        <source>要发送的字节</source>
        <translation>Bytes to send</translation>
    </message>
    <message>
        <source>参数 %1</source>
        <translation>Argument %1</translation>
    </message>
    <message>
        <source>把左边显示的字节作为一个命令帧发送给机器人</source>
        <translation>Send the bytes shown on the left to the robot as one command frame</translation>
    </message>
</context>
<context>
    <name>NorvLinkText</name>
    <message>
        <source>断开与机器人的连接</source>
        <translation>Disconnect from the robot</translation>
    </message>
    <message>
        <source>连接机器人（查找 %1）</source>
        <translation>Connect to the robot (looks for %1)</translation>
    </message>
</context>
<context>
    <name>NorvMyPlayWidget</name>
    <message>
        <source>演出控制</source>
        <translation>Show control</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Receive</translation>
    </message>
    <message>
        <source>显示机器人发回的字节</source>
        <translation>Show the bytes the robot sends back</translation>
    </message>
    <message>
        <source>发送文件</source>
        <translation>Send file</translation>
    </message>
    <message>
        <source>选择要发送的文件</source>
        <translation>Choose a file to send</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>命令号</source>
        <translation>Command no.</translation>
    </message>
    <message>
        <source>命令控制台</source>
        <translation>Command console</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>机器人已连接</source>
        <translation>Robot connected</translation>
    </message>
    <message>
        <source>机器人未连接</source>
        <translation>Robot not connected</translation>
    </message>
    <message>
        <source>开始接收</source>
        <translation>Receiving started</translation>
    </message>
    <message>
        <source>停止接收</source>
        <translation>Receiving stopped</translation>
    </message>
    <message>
        <source>连接后开始接收</source>
        <translation>Receiving starts once the robot is connected</translation>
    </message>
    <message>
        <source>未能开始接收</source>
        <translation>Receiving could not be started</translation>
    </message>
    <message>
        <source>开始接收；接收关闭期间机器人发来的 %1 个字节已丢弃</source>
        <translation>Receiving started; %1 bytes the robot sent while receiving was off were dropped</translation>
    </message>
    <message>
        <source>收到 %1</source>
        <translation>Received %1</translation>
    </message>
    <message>
        <source>先发送文件头</source>
        <translation>Announce the file first</translation>
    </message>
    <message>
        <source>发送分块之前，先用同一命令号发送一个数据帧：文件名长度、文件名、块数</source>
        <translation>Before the chunks, send one data frame under the same command number: name length, name, chunk count</translation>
    </message>
    <message>
        <source>正在发送命令…</source>
        <translation>Sending the command…</translation>
    </message>
    <message>
        <source>命令已发送</source>
        <translation>Command sent</translation>
    </message>
    <message>
        <source>命令未发送</source>
        <translation>Command not sent</translation>
    </message>
    <message>
        <source>按回车发送</source>
        <translation>Press Enter to send</translation>
    </message>
    <message>
        <source>两个面板发送文件都用这个命令号</source>
        <translation>Both panels send files under this command number</translation>
    </message>
    <message>
        <source>已连接：%1</source>
        <translation>Connected: %1</translation>
    </message>
    <message>
        <source>未连接：%1</source>
        <translation>Not connected: %1</translation>
    </message>
    <message>
        <source>保存日志…</source>
        <translation>Save log…</translation>
    </message>
    <message>
        <source>保存日志</source>
        <translation>Save log</translation>
    </message>
    <message>
        <source>日志已保存到 %1</source>
        <translation>Log saved to %1</translation>
    </message>
    <message>
        <source>无法保存日志到 %1：%2</source>
        <translation>Cannot save the log to %1: %2</translation>
    </message>
    <message>
        <source>命令号最大 %1，输入 %2 不接受</source>
        <translation>The command number is at most %1; %2 is not accepted</translation>
    </message>
    <message>
        <source>选用机器人：%1</source>
        <translation>Robot chosen: %1</translation>
    </message>
    <message>
        <source>这个机器人没有独有的序列号：下次启动不会记住这个选择</source>
        <translation>This robot has no serial number of its own: the choice is not remembered for the next start</translation>
    </message>
    <message>
        <source>要发送的文件</source>
        <translation>File to send</translation>
    </message>
    <message>
        <source>发送文件的命令号</source>
        <translation>Command number for files</translation>
    </message>
    <message>
        <source>在磁盘上选择要发送给机器人的文件</source>
        <translation>Choose on the disk the file to send to the robot</translation>
    </message>
    <message>
        <source>把所选文件按块发送给机器人，用上面的命令号（在文件框里按回车也一样）</source>
        <translation>Send the chosen file to the robot in chunks, under the command number above (Enter in the file field does the same)</translation>
    </message>
    <message>
        <source>找到机器人，正在连接…</source>
        <translation>Robot found, connecting…</translation>
    </message>
</context>
<context>
    <name>NorvRobotPicker</name>
    <message>
        <source>选择要连接的机器人；下次启动时按序列号记住这个选择</source>
        <translation>Choose the robot to connect to; the choice is remembered by serial number for the next start</translation>
    </message>
    <message>
        <source>无序列号</source>
        <translation>no serial number</translation>
    </message>
    <message>
        <source>序列号 %1</source>
        <translation>serial number %1</translation>
    </message>
    <message>
        <source>%1（未插入）</source>
        <translation>%1 (not plugged in)</translation>
    </message>
    <message>
        <source>机器人</source>
        <translation>Robot</translation>
    </message>
    <message>
        <source>换用机器人</source>
        <translation>Switch robot</translation>
    </message>
    <message>
        <source>把连接换到这个机器人？
%1</source>
        <translation>Move the link to this robot?
%1</translation>
    </message>
</context>
<context>
    <name>NorvTransferSession</name>
    <message>
        <source>发送文件 %1（%2，命令号 %3）</source>
        <translation>Sending file %1 (%2, command no. %3)</translation>
    </message>
    <message>
        <source>发送 %1</source>
        <translation>Sending %1</translation>
    </message>
    <message>
        <source>文件 %1 发送完成</source>
        <translation>File %1 sent</translation>
    </message>
    <message>
        <source>文件 %1 发送已停止</source>
        <translation>Sending file %1 stopped</translation>
    </message>
    <message>
        <source>文件 %1 发送失败：%2</source>
        <translation>Sending file %1 failed: %2</translation>
    </message>
    <message>
        <source>传输中断：%1</source>
        <translation>Transfer interrupted: %1</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>发送命令帧（%1 字节）</source>
        <translation>Sending a command frame (%1 bytes)</translation>
    </message>
</context>
<context>
    <name>NorvTransferView</name>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>就绪</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>正在停止…</source>
        <translation>Stopping…</translation>
    </message>
    <message>
        <source>发送完成：%1（%2）</source>
        <translation>Sent: %1 (%2)</translation>
    </message>
    <message>
        <source>已停止：已发送 %1 / %2</source>
        <translation>Stopped: %1 / %2 sent</translation>
    </message>
    <message>
        <source>在下一块之前停止发送（Esc）</source>
        <translation>Stop sending before the next chunk (Esc)</translation>
    </message>
    <message>
        <source>正在传输</source>
        <translation>Transfer running</translation>
    </message>
    <message>
        <source>正在传输：停止传输并退出？</source>
        <translation>A transfer is running: stop it and quit?</translation>
    </message>
    <message>
        <source>正在发送 %1（命令号 %2）：%3 / %4，%5%，剩余 %6</source>
        <translation>Sending %1 (command number %2): %3 / %4, %5%, %6 left</translation>
    </message>
    <message>
        <source>发送失败（%1）：已发送 %2 / %3</source>
        <translation>Sending failed (%1): %2 / %3 sent</translation>
    </message>
    <message>
        <source>正在传输：停止传输并断开连接？</source>
        <translation>A transfer is running: stop it and disconnect?</translation>
    </message>
    <message>
        <source>正在传输：停止传输并换用另一个机器人？</source>
        <translation>A transfer is running: stop it and switch to the other robot?</translation>
    </message>
    <message>
        <source>正在传输：停止传输？</source>
        <translation>A transfer is running: stop it?</translation>
    </message>
    <message>
        <source>这个文件发送时没有先发送文件头：机器人可能把已收到的部分当作完整的文件保存。要让机器人认出没发完的文件，请勾选“先发送文件头”再发送。</source>
        <translation>This file went out without its announcement: the robot may keep the part it received as a whole file. For the robot to tell a file cut short, tick “Announce the file first” before sending.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>0%d</source>
        <translation>0%d</translation>
    </message>
    <message>
        <source>%d</source>
        <translation>%d</translation>
    </message>
    <message>
        <source>%s:%s:%s</source>
        <translation>%s:%s:%s</translation>
    </message>
</context>
<context>
    <name>titlebar</name>
    <message>
        <source>Zuvanta</source>
        <translation>Zuvanta</translation>
    </message>
    <message>
        <source>集控中心</source>
        <translation>Control</translation>
    </message>
    <message>
        <source>我的演出</source>
        <translation>My Shows</translation>
    </message>
    <message>
        <source>我的下载</source>
        <translation>My Downloads</translation>
    </message>
    <message>
        <source>我的定制</source>
        <translation>My Designs</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>正在加紧开发中，请留意更新信息</source>
        <translation>Coming soon: watch for updates</translation>
    </message>
    <message>
        <source>关于集控中心</source>
        <translation>About the Control Centre</translation>
    </message>
    <message>
        <source>正在使用的机器人：%1</source>
        <translation>Robot in use: %1</translation>
    </message>
    <message>
        <source>断开连接</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
</context>
</TS>
