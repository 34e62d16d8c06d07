<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<!-- A structured report's viewable form as a page whose text items are edit boxes. -->
<xsl:output method="html" indent="no" encoding="UTF-8"/>
<xsl:template match="/structured_report">
<html><head><title>Structured Report</title>
<style>body { font-family: sans-serif; font-size: 10pt; } h1 { font-size: 13pt; } h2 { font-size: 11pt; margin-bottom: 2px; } .item { margin-left: 12px; } .flags { color: #404040; }</style>
</head><body>
<h1><xsl:value-of select="content_sequence/../concept_name_code_sequence/concept_name_code_item/code_meaning"/></h1>
<p class="patient"><xsl:value-of select="patient_name"/> (<xsl:value-of select="patient_id"/>)</p>
<p class="flags"><xsl:value-of select="completion_flag"/> / <xsl:value-of select="verification_flag"/></p>
<xsl:apply-templates select="content_sequence/content_item"/>
</body></html>
</xsl:template>
<xsl:template match="content_item">
<div class="item">
<h2><xsl:value-of select="concept_name_code_sequence/concept_name_code_item/code_meaning"/></h2>
<xsl:choose>
<xsl:when test="value_type='TEXT'"><textarea name="text_{generate-id()}" rows="4" cols="60"><xsl:value-of select="text_value"/></textarea></xsl:when>
<xsl:when test="value_type='IMAGE'"><xsl:for-each select="referenced_sop_sequence/referenced_sop_item"><p class="image"><img src="{translate(referenced_thumbnail_path, '\', '/')}" alt="{referenced_sop_instance_uid}"/></p></xsl:for-each></xsl:when>
<xsl:otherwise><p><xsl:value-of select="value_type"/></p></xsl:otherwise>
</xsl:choose>
<xsl:apply-templates select="content_sequence/content_item"/>
</div>
</xsl:template>
</xsl:stylesheet>
