pragma Singleton
import QtQuick

// The twelve network tools of the network tools page, in catalogue order:
// names, one-line summaries, what each takes as its target, descriptions
// and line icons (24-unit SVG path data, stroked in the current text colour
// at width 2; the TCP port tool's icon keeps its own slate stroke at 1.6).
QtObject {
    readonly property var names: [
        qsTr("网站检查", "Website check"), qsTr("DNS 查询", "DNS lookup"),
        qsTr("连接耗时", "Connection timing"), "IPv4 / IPv6", qsTr("TLS 证书", "TLS certificate"),
        qsTr("短时稳定性", "Short-term stability"), qsTr("UDP 连通", "UDP connectivity"), "Ping",
        qsTr("路由追踪", "Traceroute"), qsTr("限量下载", "Limited download"),
        qsTr("TCP 端口", "TCP port"), qsTr("HTTP 检查", "HTTP check")
    ]
    readonly property var summaries: [
        qsTr("解析、响应与出口", "Resolution, response, and exit"),
        qsTr("系统与内核解析", "System and core resolution"),
        qsTr("TCP、TLS 与首字节", "TCP, TLS, and first byte"),
        qsTr("目标地址族连接能力", "Connectivity by address family"),
        qsTr("证书、域名与有效期", "Certificate, domain, and validity"),
        qsTr("有限次请求与延迟波动", "Limited requests and latency variation"),
        qsTr("UDP 响应与当前线路", "UDP response and current route"),
        qsTr("ICMP 往返与丢包", "ICMP round-trip time and packet loss"),
        qsTr("逐跳响应与未响应", "Hop-by-hop responses"),
        qsTr("有上限的下载速度检查", "Download speed with a size limit"),
        qsTr("指定端口的握手", "Handshake on a specified port"),
        qsTr("方法、状态与安全响应头", "Method, status, and security headers")
    ]
    readonly property var target_kinds: [
        qsTr("网址", "URL"), qsTr("域名", "Domain"), qsTr("网址", "URL"), qsTr("网址", "URL"),
        qsTr("域名或网址", "Domain or URL"), qsTr("网址", "URL"), qsTr("DNS 响应目标", "DNS server"),
        qsTr("域名或 IP", "Domain or IP"), qsTr("域名或 IP", "Domain or IP"),
        qsTr("下载网址", "Download URL"), qsTr("主机与端口", "Host and port"), qsTr("网址", "URL")
    ]
    readonly property var descriptions: [
        qsTr("快速定位解析、响应与实际规则；详细分析使用专项工具",
             "Check resolution, response, and matching rules. Use the individual tools for details."),
        qsTr("查询记录、TTL 和返回码，对照系统与内核解析",
             "Compare system and core DNS records, TTLs, and response codes."),
        qsTr("分段测量代理建连、TLS 与首字节，明确代理侧处理开销",
             "Measure proxy connection, TLS, and first-byte timing separately."),
        qsTr("经代理分别连接目标地址族，不代表本机 IPv6 能力",
             "Connect to each target address family through the proxy."),
        qsTr("仅验证 TLS 握手和证书，不发送 HTTP 请求",
             "Check the TLS handshake and certificate without an HTTP request."),
        qsTr("分别统计传输失败、HTTP 状态与耗时分布",
             "Measure transfer failures, HTTP status, and response times."),
        qsTr("经内核 UDP 中继向目标 DNS 服务器发送探针",
             "Send a probe to the DNS server through the core's UDP relay."),
        qsTr("系统 ICMP 探针，不代表代理节点延迟", "Measure ICMP latency through the system network."),
        qsTr("系统逐跳探针，部分跳不响应属于常见情况",
             "Trace hops through the system network; some may not respond."),
        qsTr("限时限量测量吞吐，样本不代表线路最大带宽", "Measure throughput with time and size limits."),
        qsTr("经当前代理连接端口，不发送应用数据",
             "Connect through the current proxy without sending application data."),
        qsTr("分析方法、状态和安全响应头；Cookie 和认证头不展示",
             "Inspect method, status, and security headers; credentials are hidden.")
    ]
    // A globe, three linked boxes, a stopwatch, a path splitting into two
    // arrows, a shield with a check, a rising line over bars, a mast with
    // waves, a radar sweep, four nodes in a diamond, an arrow into a tray, a
    // pulse line and the globe again.
    readonly property var icons: [
        "M3 12A9 9 0 1 0 21 12A9 9 0 1 0 3 12ZM3 12H21M12 3C14.5 5.5 15.6 8.7 15.6 12C15.6 15.3 14.5 18.5 12 21C9.5 18.5 8.4 15.3 8.4 12C8.4 8.7 9.5 5.5 12 3Z",
        "M4.5 3H7.5A1.5 1.5 0 0 1 9 4.5V7.5A1.5 1.5 0 0 1 7.5 9H4.5A1.5 1.5 0 0 1 3 7.5V4.5A1.5 1.5 0 0 1 4.5 3ZM16.5 3H19.5A1.5 1.5 0 0 1 21 4.5V7.5A1.5 1.5 0 0 1 19.5 9H16.5A1.5 1.5 0 0 1 15 7.5V4.5A1.5 1.5 0 0 1 16.5 3ZM10.5 15H13.5A1.5 1.5 0 0 1 15 16.5V19.5A1.5 1.5 0 0 1 13.5 21H10.5A1.5 1.5 0 0 1 9 19.5V16.5A1.5 1.5 0 0 1 10.5 15ZM9 6H15M6 9V12H12V15M18 9V12H12",
        "M4 13A8 8 0 1 0 20 13A8 8 0 1 0 4 13ZM12 13V9M10 2H14M12 2V5M18.4 6.6L20 5",
        "M3 12H8L12 7H19M8 12L12 17H19M16 4L19 7L16 10M16 14L19 17L16 20",
        "M12 3L19.5 6V11.5C19.5 16 16.3 19.3 12 21C7.7 19.3 4.5 16 4.5 11.5V6ZM8.5 12L11 14.5L15.5 10",
        "M5 21V17M10 21V14M15 21V16M20 21V12M4 11L9 7L13 10L20 4",
        "M12 11V21M9 21H15M10.4 9A1.6 1.6 0 1 0 13.6 9A1.6 1.6 0 1 0 10.4 9ZM8.5 5.5A5 5 0 0 0 8.5 12.5M15.5 5.5A5 5 0 0 1 15.5 12.5M5.7 2.7A9 9 0 0 0 5.7 15.3M18.3 2.7A9 9 0 0 1 18.3 15.3",
        "M3 12A9 9 0 1 0 21 12A9 9 0 1 0 3 12ZM7 12A5 5 0 1 0 17 12A5 5 0 1 0 7 12ZM12 12L18.4 5.6",
        "M10 4A2 2 0 1 0 14 4A2 2 0 1 0 10 4ZM18 12A2 2 0 1 0 22 12A2 2 0 1 0 18 12ZM10 20A2 2 0 1 0 14 20A2 2 0 1 0 10 20ZM2 12A2 2 0 1 0 6 12A2 2 0 1 0 2 12ZM13.4 5.4L18.6 10.6M18.6 13.4L13.4 18.6M10.6 18.6L5.4 13.4M5.4 10.6L10.6 5.4",
        "M12 3V14M7 9L12 14L17 9M4 15V19A2 2 0 0 0 6 21H18A2 2 0 0 0 20 19V15",
        "M2 12h4l3-8 5 16 3-8h5",
        "M3 12A9 9 0 1 0 21 12A9 9 0 1 0 3 12ZM3 12H21M12 3C14.5 5.5 15.6 8.7 15.6 12C15.6 15.3 14.5 18.5 12 21C9.5 18.5 8.4 15.3 8.4 12C8.4 8.7 9.5 5.5 12 3Z"
    ]
    // Stroke width of each icon, and the colour of the icons that keep their
    // own ("" = the current text colour).
    readonly property var icon_stroke_widths: [2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1.6, 2]
    readonly property var icon_colours: ["", "", "", "", "", "", "", "", "", "", "#64748b", ""]
}
