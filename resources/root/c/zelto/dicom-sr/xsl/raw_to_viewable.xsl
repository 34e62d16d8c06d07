<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<!-- Raw structured report to its viewable form: each element the table
     names takes that name (its group, element and vr kept as attributes),
     items take their sequence's item name; the rest stays as it is. -->
<xsl:output method="xml" omit-xml-declaration="yes" indent="no" encoding="UTF-8"/>
<xsl:variable name="names" select="'|00080005 specific_character_set|00080012 instance_creation_date|00080013 instance_creation_time|00080016 sop_class_uid|00080018 sop_instance_uid|00080020 study_date|00080023 content_date|00080030 study_time|00080033 content_time|00080050 accession_number|00080060 modality|00080070 manufacturer|00080090 referring_physician_name|00080100 code_value|00080102 coding_scheme_designator|00080104 code_meaning|00081110 referenced_study_sequence|00081111 referenced_performed_procedure_step_sequence|00081115 referenced_series_sequence|00081150 referenced_sop_class_uid|00081155 referenced_sop_instance_uid|00081199 referenced_sop_sequence|00100010 patient_name|00100020 patient_id|00100030 patient_birth_date|00100040 patient_sex|0020000D study_instance_uid|0020000E series_instance_uid|00200010 study_id|00200011 series_number|00200013 instance_number|0040A010 relationship_type|0040A027 verifying_organization|0040A030 verification_date_time|0040A040 value_type|0040A043 concept_name_code_sequence|0040A050 continuity_of_content|0040A073 verifying_observer_sequence|0040A075 verifying_observer_name|0040A088 verifying_observer_identification_code_sequence|0040A121 date|0040A122 time|0040A123 person_name|0040A124 uid|0040A160 text_value|0040A168 concept_code_sequence|0040A360 predecessor_documents_sequence|0040A370 referenced_request_sequence|0040A372 performed_procedure_code_sequence|0040A375 current_requested_procedure_evidence_sequence|0040A491 completion_flag|0040A493 verification_flag|0040A730 content_sequence|0040DB73 referenced_content_item_identifier|'"/>
<xsl:variable name="items" select="'|00081110 referenced_study_item|00081111 referenced_performed_procedure_step_item|00081115 referenced_series_item|00081199 referenced_sop_item|0040A043 concept_name_code_item|0040A073 verifying_observer_item|0040A088 verifying_observer_identification_code_item|0040A168 concept_code_item|0040A360 predecessor_document_item|0040A370 referenced_request_item|0040A372 performed_procedure_code_item|0040A375 current_requested_procedure_evidence_item|0040A730 content_item|'"/>
<xsl:template match="/dicom_sr">
  <structured_report><xsl:copy-of select="@*"/><xsl:apply-templates select="node()"/></structured_report>
</xsl:template>
<xsl:template match="dicom_attribute">
  <xsl:variable name="named" select="substring-before(substring-after($names, concat('|', @group, @element, ' ')), '|')"/>
  <xsl:choose>
    <xsl:when test="$named != ''">
      <xsl:element name="{$named}"><xsl:copy-of select="@*"/><xsl:apply-templates select="node()"/></xsl:element>
    </xsl:when>
    <xsl:otherwise><xsl:copy><xsl:copy-of select="@*"/><xsl:apply-templates select="node()"/></xsl:copy></xsl:otherwise>
  </xsl:choose>
</xsl:template>
<xsl:template match="sequence_item">
  <xsl:variable name="named" select="substring-before(substring-after($items, concat('|', ../@group, ../@element, ' ')), '|')"/>
  <xsl:choose>
    <xsl:when test="$named != ''">
      <xsl:element name="{$named}"><xsl:copy-of select="@*"/><xsl:apply-templates select="node()"/></xsl:element>
    </xsl:when>
    <xsl:otherwise><xsl:copy><xsl:copy-of select="@*"/><xsl:apply-templates select="node()"/></xsl:copy></xsl:otherwise>
  </xsl:choose>
</xsl:template>
<xsl:template match="text()"><xsl:value-of select="."/></xsl:template>
</xsl:stylesheet>
